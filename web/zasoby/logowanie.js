// The login form: the desk's session cookie, then back to the page that asked.
'use strict';

document.addEventListener('DOMContentLoaded', () => {
  document.getElementById('polaczenie').textContent = '';
  const form = document.getElementById('logowanie');
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    const error = document.getElementById('login-blad');
    error.textContent = '';
    try {
      await KPW.api('/api/login', {method: 'POST', noLogin: true, body: {
        user: document.getElementById('login-nazwa').value,
        password: document.getElementById('login-haslo').value}});
      const next = new URLSearchParams(location.search).get('dalej') || '/';
      location.assign(next.startsWith('/') && !next.startsWith('//') ? next : '/');
    } catch (e) {
      error.textContent = e.status === 401 ? 'Nieprawidłowa nazwa użytkownika lub hasło.'
        : e.status === 429 ? 'Zbyt wiele prób; spróbuj za kilka minut.'
        : e.status === 404 ? 'Logowanie nie działa w tej usłudze.' : e.message;
    }
  });
});
